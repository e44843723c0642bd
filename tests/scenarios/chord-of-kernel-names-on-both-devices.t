# The kernel's other names in a chord on the pad (BTN_SOUTH is BTN_A,
# BTN_EAST is BTN_B) and a key of the keyboard, pressed over each other:
# each device gets its own events, in its own frames.
== config ==
# Line 6 a chord of the pad's south and east buttons; line 7 KEY_WWAN.
6,7
6,GAMEPAD,BTN_SOUTH+BTN_EAST,x,y
7,KEYBOARD,KEY_WWAN,x,y
== script ==
press 6
press 7
release 7
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 5
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 304
Apply mapping activation fct: Key event: 305
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 246
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 246
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 305
Apply mapping desactivation fct: Key event: 304
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 5
== events ==
uinput-sample gamepad: KEY 304 1
uinput-sample gamepad: KEY 305 1
uinput-sample gamepad: SYN
uinput-sample: KEY 246 1
uinput-sample: SYN
uinput-sample: KEY 246 0
uinput-sample: SYN
uinput-sample gamepad: KEY 305 0
uinput-sample gamepad: KEY 304 0
uinput-sample gamepad: SYN
== exit ==
0
