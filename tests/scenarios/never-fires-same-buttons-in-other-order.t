# The same two buttons in the other order are the same combination: the first
# one listed takes it and the command never runs, as --check says ("never
# fires: line 2 (6+7) is tried first").
== config ==
6,7
6+7,KEYBOARD,KEY_X,combo,both
7+6,SHELL_COMMAND,echo never,cmd,never
== script ==
press 6
press 7
release 7
release 6
press 7
press 6
release 6
release 7
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	--> Interrupt GPIO: 7, idx_pin: 1
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 45 1
SYN
KEY 45 0
SYN
KEY 45 1
SYN
KEY 45 0
SYN
== exit ==
0
