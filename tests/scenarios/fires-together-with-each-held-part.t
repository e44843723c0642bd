# A combination listed after its parts: holding either part, then pressing
# the other button fires the combination with the part's key still down, as
# --check says ("holding 7 (line 3, KEY_B), then pressing 6 fires this with
# KEY_B still down", and the same for 6).
== config ==
6,7
6,KEYBOARD,KEY_A,single,a
7,KEYBOARD,KEY_B,single,b
7+6,GAMEPAD,BTN_A,combo,pad
== script ==
press 7
press 6
release 6
release 7
press 6
press 7
release 7
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 5
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 48
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 304
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 304
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 304
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 304
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 5
== events ==
uinput-sample: KEY 48 1
uinput-sample: SYN
uinput-sample gamepad: KEY 304 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 304 0
uinput-sample gamepad: SYN
uinput-sample: KEY 48 0
uinput-sample: SYN
uinput-sample: KEY 30 1
uinput-sample: SYN
uinput-sample gamepad: KEY 304 1
uinput-sample gamepad: SYN
uinput-sample gamepad: KEY 304 0
uinput-sample gamepad: SYN
uinput-sample: KEY 30 0
uinput-sample: SYN
== exit ==
0
