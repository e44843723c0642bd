# A chord as the long press of a button, beside its tap: released early the
# tap fires down and up; held to the mark the chord's keys go down in the
# order written and come up in the reverse order at the release.
== config ==
# Line 6 held half a second closes the window (ALT+F4); tapped, ENTER.
6
6,KEYBOARD@500,KEY_LEFTALT+KEY_F4,hold,close window
6,KEYBOARD,KEY_ENTER,tap,select
== script ==
press 6
advance 100
release 6
press 6
advance 500
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Tap: GPIO 6 released before 500 ms in following mapping: 
Apply mapping activation fct: Key event: 28
Apply mapping desactivation fct: Key event: 28
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	Mapping Hold reached: 500 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 56
Apply mapping activation fct: Key event: 62
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 62
Apply mapping desactivation fct: Key event: 56
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 28 1
SYN
KEY 28 0
SYN
KEY 56 1
KEY 62 1
SYN
KEY 62 0
KEY 56 0
SYN
== exit ==
0
