# Gamepad buttons beside keys and a command: each event on its own device,
# the keyboard "uinput-sample" or the gamepad "uinput-sample gamepad",
# combinations of either kind of line sending either kind of event, and a
# d-pad button still held at the end released by the input core as the
# gamepad goes. With two devices the report names the device of each event.
== config ==
# Line 6 a key, 7 and 8 gamepad buttons, 9 a command; combinations mixing them.
6,7,8,9
6,KEYBOARD,KEY_A,key,a
7,GAMEPAD,BTN_A,pad,south
8,GAMEPAD,BTN_DPAD_UP,pad,up
9,SHELL_COMMAND,echo command ran,cmd,run
6+7,GAMEPAD,BTN_START,mix,key and pad
7+8,KEYBOARD,KEY_ENTER,mix,two pad buttons
8+9,GAMEPAD,BTN_SELECT,mix,command and pad
== script ==
press 7
release 7
press 6
press 7
release 7
release 6
press 7
press 8
release 8
release 7
press 9
press 8
release 8
release 9
press 8
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 5
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 304
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 304
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 315
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 315
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 304
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Activation: GPIO 8 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 28
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 28
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 304
	--> Interrupt GPIO: 9, idx_pin: 3
	Mapping Activation: GPIO 9 found in following deactivated mapping: 
Apply mapping activation fct: shell command "echo command ran"
command ran
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Activation: GPIO 8 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 314
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 314
	--> Interrupt GPIO: 9, idx_pin: 3
	Mapping Desactivation: GPIO 9 found in following activated mapping: 
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Activation: GPIO 8 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 544
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 5
== events ==
uinput-sample gamepad: KEY 304 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 304 0
uinput-sample gamepad: SYN
uinput-sample: KEY 30 1
uinput-sample: SYN
uinput-sample gamepad: KEY 315 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 315 0
uinput-sample gamepad: SYN
uinput-sample: KEY 30 0
uinput-sample: SYN
uinput-sample gamepad: KEY 304 1
uinput-sample gamepad: SYN
uinput-sample: KEY 28 1
uinput-sample: SYN
uinput-sample: KEY 28 0
uinput-sample: SYN
uinput-sample gamepad: KEY 304 0
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 314 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 314 0
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 544 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 544 0 core
uinput-sample gamepad: SYN
== exit ==
0
