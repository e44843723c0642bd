# A long press that fired and is held is released, as a single key always
# was, by a longer match found later: here a press whose interrupt was
# missed, found with a glitch of the held button.
== config ==
# Line 6 held 500 ms sends A; lines 6 and 7 together, X.
6,7
6,KEYBOARD@500,KEY_A,x,y
6+7,KEYBOARD,KEY_X,x,y
== script ==
press 6
advance 500
press-missed 7
glitch 6
release 6 7
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	Mapping Hold reached: 500 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
	--> No Interrupt (missed) but value has changed on GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
	Mapping Deactivation because real one already found: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
WARNING in find_and_call_mapping_function - Activating already activated mapping y

	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 45 1
SYN
KEY 30 0
SYN
KEY 45 0
SYN
== exit ==
0
