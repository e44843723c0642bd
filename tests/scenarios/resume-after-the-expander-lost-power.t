# The expander's rail is cut in the suspend: it comes back at its power-on
# values, every interrupt masked. At the resume the daemon writes its
# set-up again before it reads the buttons, so the next press interrupts
# again; the button held through the suspend (6) stays down, and the one
# released meanwhile (7) goes up.
== config ==
6,7
6,KEYBOARD,KEY_A,a,six
7,KEYBOARD,KEY_B,b,seven
== script ==
press 6
press 7
release-missed 7
suspend 1000 expander-off
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 48
	Resumed from a suspend, forcing sanity check
	Expander lost its set-up (reset?), writing it again
	--> No Interrupt (missed) but value has changed on GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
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
KEY 48 1
SYN
KEY 48 0
SYN
KEY 30 0
SYN
== exit ==
0
