# A mapping written twice: one key press per press, never two, as --check
# says ("duplicate of line 2: it never fires").
== config ==
6,7
6,KEYBOARD,KEY_A,first,a
6,KEYBOARD,KEY_A,first,a
== script ==
press 6
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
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
