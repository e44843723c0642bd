# The kernel's other names for codes of the key table are read as those
# codes; the trace prints the codes.
== config ==
# evtest's names for the buttons: BTN_SOUTH is BTN_A, BTN_EAST is BTN_B.
6,7,8
6,GAMEPAD,BTN_SOUTH,pad,south
7,GAMEPAD,BTN_EAST,pad,east
8,KEYBOARD,KEY_WWAN,key,wwan
== script ==
press 6
release 6
press 7
release 7
press 8
release 8
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 5
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 304
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 304
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 305
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 305
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Activation: GPIO 8 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 246
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 246
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 5
== events ==
uinput-sample gamepad: KEY 304 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 304 0
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 305 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 305 0
uinput-sample gamepad: SYN
uinput-sample: KEY 246 1
uinput-sample: SYN
uinput-sample: KEY 246 0
uinput-sample: SYN
== exit ==
0
