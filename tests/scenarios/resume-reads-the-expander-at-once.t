# The system sleeps with 7 held; meanwhile 6, the button that wakes it, is
# pressed and 7 released, and the interrupt line's edge is lost in the
# suspend. At the resume the daemon reads the expander at once, as at a
# sanity pass: 6 goes down and 7 up without waiting for the 2-second pass.
== config ==
6,7
6,KEYBOARD,KEY_A,a,six
7,KEYBOARD,KEY_B,b,seven
== script ==
press 7
press-missed 6
release-missed 7
suspend 60000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 48
	Resumed from a suspend, forcing sanity check
	--> No Interrupt (missed) but value has changed on GPIO: 6, idx_pin: 0
	--> No Interrupt (missed) but value has changed on GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 48 1
SYN
KEY 30 1
SYN
KEY 48 0
SYN
KEY 30 0 core
SYN
== exit ==
0
