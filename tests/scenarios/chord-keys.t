# A chord on each device: keys down in the order written and up in the
# reverse order, each in one frame.
== config ==
# Line 6 closes a window (ALT+F4); line 7 opens the pad's menu (two buttons).
6,7
6,KEYBOARD,KEY_LEFTALT+KEY_F4,chord,close window
7,GAMEPAD,BTN_SELECT+BTN_START,chord,menu
== script ==
press 6
release 6
press 7
release 7
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 5
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 56
Apply mapping activation fct: Key event: 62
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 62
Apply mapping desactivation fct: Key event: 56
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 314
Apply mapping activation fct: Key event: 315
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 315
Apply mapping desactivation fct: Key event: 314
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 5
== events ==
uinput-sample: KEY 56 1
uinput-sample: KEY 62 1
uinput-sample: SYN
uinput-sample: KEY 62 0
uinput-sample: KEY 56 0
uinput-sample: SYN
uinput-sample gamepad: KEY 314 1
uinput-sample gamepad: KEY 315 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 315 0
uinput-sample gamepad: KEY 314 0
uinput-sample gamepad: SYN
== exit ==
0
