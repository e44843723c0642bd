# A pending long press is dropped only by a mapping with all of its buttons
# and more: a glitch of 6 that activates 6+7 again leaves the hold of 6+8
# pending, and it fires at its mark while 6 and 8 stay held.
== config ==
6,7,8
6+7,KEYBOARD,KEY_A,ab,a
6+8,KEYBOARD@1000,KEY_B,hold,b
== script ==
press 6 7
press 8
glitch 6
advance 1000
release 6 7 8
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
WARNING in find_and_call_mapping_function - Activating already activated mapping a

	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Hold start: GPIO 8 found in following long-press mapping of 1000 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
WARNING in find_and_call_mapping_function - Activating already activated mapping a

	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	Mapping Hold reached: 1000 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 48
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	--> Interrupt GPIO: 8, idx_pin: 2
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 48 1
SYN
KEY 30 0
SYN
KEY 48 0
SYN
== exit ==
0
