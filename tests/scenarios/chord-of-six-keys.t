# A chord of six keys: down in the order written, up in the reverse order,
# each half in one frame.
== config ==
# Line 6 sends CTRL+SHIFT+ALT+META+A+B.
6
6,KEYBOARD,KEY_LEFTCTRL+KEY_LEFTSHIFT+KEY_LEFTALT+KEY_LEFTMETA+KEY_A+KEY_B,x,y
== script ==
press 6
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 29
Apply mapping activation fct: Key event: 42
Apply mapping activation fct: Key event: 56
Apply mapping activation fct: Key event: 125
Apply mapping activation fct: Key event: 30
Apply mapping activation fct: Key event: 48
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
Apply mapping desactivation fct: Key event: 30
Apply mapping desactivation fct: Key event: 125
Apply mapping desactivation fct: Key event: 56
Apply mapping desactivation fct: Key event: 42
Apply mapping desactivation fct: Key event: 29
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 29 1
KEY 42 1
KEY 56 1
KEY 125 1
KEY 30 1
KEY 48 1
SYN
KEY 48 0
KEY 30 0
KEY 125 0
KEY 56 0
KEY 42 0
KEY 29 0
SYN
== exit ==
0
