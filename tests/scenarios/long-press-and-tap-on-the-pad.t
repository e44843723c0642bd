# A long press and its tap on the gamepad: tapped it sends its tap's
# button, held to the mark the long press's.
== config ==
# Line 6: held 500 ms, BTN_MODE; tapped, BTN_START.
6
6,GAMEPAD@500,BTN_MODE,x,y
6,GAMEPAD,BTN_START,x,y
== script ==
press 6
release 6
press 6
advance 500
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 5
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Tap: GPIO 6 released before 500 ms in following mapping: 
Apply mapping activation fct: Key event: 315
Apply mapping desactivation fct: Key event: 315
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	Mapping Hold reached: 500 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 316
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 316
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 5
== events ==
uinput-sample gamepad: KEY 315 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 315 0
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 316 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 316 0
uinput-sample gamepad: SYN
== exit ==
0
