# Both buttons seen in one pass: the combination is activated for entry 0, then
# again for entry 1; the second press of KEY_X changes nothing, so the input
# core drops it. The label of the combination is its last field, so it keeps
# the line feed.
== config ==
6,7
6+7,KEYBOARD,KEY_X,combo,both
6,KEYBOARD,KEY_A,single,six
7,KEYBOARD,KEY_B,single,seven
== script ==
press 6 7
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
WARNING in find_and_call_mapping_function - Activating already activated mapping both

	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 45 1
SYN
KEY 45 0 core
SYN
== exit ==
0
