# The expander reset under the daemon (pulls off, every interrupt masked):
# changes make no interrupt until the sanity pass finds the set-up gone and
# writes it again; that pass sees them as changes without an interrupt, and
# the interrupt works again after it.
== config ==
6,7
6+7,KEYBOARD,KEY_X,combo,both
6,KEYBOARD,KEY_A,single,six
7,KEYBOARD,KEY_B,single,seven
== script ==
press 6
reset
release 6
press 7
advance 2000
release 7
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	Timeout, forcing sanity check
	Expander lost its set-up (reset?), writing it again
	--> No Interrupt (missed) but value has changed on GPIO: 6, idx_pin: 0
	--> No Interrupt (missed) but value has changed on GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 48
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 30 0
SYN
KEY 48 1
SYN
KEY 48 0
SYN
== exit ==
0
