# A chord as a long press: its keys go down in order at the mark and up in
# the reverse order on the release.
== config ==
# Line 6: held a second it sends ALT+F4.
6
6,KEYBOARD@1000,KEY_LEFTALT+KEY_F4,hold,close
== script ==
press 6
advance 1000
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 1000 ms: 
	Mapping Hold reached: 1000 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 56
Apply mapping activation fct: Key event: 62
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 62
Apply mapping desactivation fct: Key event: 56
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 56 1
KEY 62 1
SYN
KEY 62 0
KEY 56 0
SYN
== exit ==
0
