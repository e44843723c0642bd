# A combination with a GPIO-list entry that is no expander line (40) never
# fires: line 8 pressed first and then line 6 sets off line 6's own mapping.
== config ==
# Line 40 is listed but no expander line: it never reads pressed.
6,8,40
6+40,KEYBOARD,KEY_X,combo,x
6,KEYBOARD,KEY_A,single,a
== script ==
press 8
press 6
release 6
release 8
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 1
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 8, idx_pin: 1
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 30 0
SYN
== exit ==
0
