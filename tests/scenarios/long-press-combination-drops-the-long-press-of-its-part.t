# A long press of a combination drops the pending long press of one of its
# buttons: only the combination fires, at its own mark.
== config ==
# Line 6 held 500 ms sends A; lines 6 and 7 held together 800 ms, X.
6,7
6,KEYBOARD@500,KEY_A,x,y
6+7,KEYBOARD@800,KEY_X,x,y
== script ==
press 6
advance 200
press 7
advance 800
release 6 7
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Hold start: GPIO 7 found in following long-press mapping of 800 ms: 
	Mapping Hold dropped because real one already found: GPIO 7, following long-press mapping of 500 ms: 
	Mapping Hold reached: 800 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 45 1
SYN
KEY 45 0
SYN
== exit ==
0
