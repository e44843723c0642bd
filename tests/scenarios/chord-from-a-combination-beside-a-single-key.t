# A combination sends a chord while the key of one of its buttons, pressed
# first, stays down; the chord comes up with the combination, the single key
# with its own button.
== config ==
# Lines 6 and 7 together send CTRL+C; line 6 alone sends A.
6,7
6+7,KEYBOARD,KEY_LEFTCTRL+KEY_C,x,y
6,KEYBOARD,KEY_A,x,y
== script ==
press 6
press 7
release 6
release 7
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 29
Apply mapping activation fct: Key event: 46
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 46
Apply mapping desactivation fct: Key event: 29
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 29 1
KEY 46 1
SYN
KEY 46 0
KEY 29 0
SYN
KEY 30 0
SYN
== exit ==
0
