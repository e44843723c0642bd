# A long press that a longer mapping dropped does not start again when its
# button is seen down again (a glitch), and its tap does not fire later
# either: only a release of its button lets it start anew.
== config ==
6,7
6,KEYBOARD@1000,KEY_ESC,hold,menu
6,KEYBOARD,KEY_ENTER,tap,select
6+7,KEYBOARD,KEY_X,combo,both
== script ==
press 6
press 7
release 7
glitch 6
release 6
advance 100
press 6
advance 100
release 6
advance 50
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
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 1000 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Tap: GPIO 6 released before 1000 ms in following mapping: 
Apply mapping activation fct: Key event: 28
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 28
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 45 1
SYN
KEY 45 0
SYN
KEY 28 1
SYN
KEY 28 0
SYN
== exit ==
0
