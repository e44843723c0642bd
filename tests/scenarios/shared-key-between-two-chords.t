# Two chords that share KEY_LEFTALT, held one over the other: the shared
# key goes down with the first and up only with the last of them to be
# released, whichever that is; every key that goes down comes up once.
== config ==
# Line 6 closes a window (ALT+F4), line 7 switches windows (ALT+TAB).
6,7
6,KEYBOARD,KEY_LEFTALT+KEY_F4,chord,close
7,KEYBOARD,KEY_LEFTALT+KEY_TAB,chord,switch
== script ==
press 6
press 7
release 6
release 7
press 6
press 7
release 7
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 56
Apply mapping activation fct: Key event: 62
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 15
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 62
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 15
Apply mapping desactivation fct: Key event: 56
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 56
Apply mapping activation fct: Key event: 62
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 15
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 15
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 62
Apply mapping desactivation fct: Key event: 56
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
REP 0 0
KEY 56 1
KEY 62 1
SYN
REP 0 250
SYN
REP 0 0
KEY 15 1
SYN
REP 0 250
SYN
KEY 62 0
SYN
KEY 15 0
KEY 56 0
SYN
REP 0 0
KEY 56 1
KEY 62 1
SYN
REP 0 250
SYN
REP 0 0
KEY 15 1
SYN
REP 0 250
SYN
KEY 15 0
SYN
KEY 62 0
KEY 56 0
SYN
== exit ==
0
