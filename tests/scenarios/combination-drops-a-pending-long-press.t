# A combination pressed while a long press of one of its buttons is
# pending: the combination fires, and neither the long press nor its tap.
== config ==
# A long press of line 6 and its tap, and the combination of 6 and 7.
6,7
6,KEYBOARD@1000,KEY_ESC,hold,menu
6,KEYBOARD,KEY_ENTER,tap,select
6+7,KEYBOARD,KEY_X,combo,both
== script ==
press 6
press 7
advance 1000
release 7
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 1000 ms: 
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
	Mapping Hold dropped because real one already found: GPIO 7, following long-press mapping of 1000 ms: 
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 45 1
SYN
KEY 45 0
SYN
== exit ==
0
