# Two long presses pending at once: the nearer mark fires first, although
# its button was pressed second.
== config ==
# Line 6 held 500 ms sends A; line 7 held 300 ms, B.
6,7
6,KEYBOARD@500,KEY_A,x,y
7,KEYBOARD@300,KEY_B,x,y
== script ==
press 6
press 7
advance 300
advance 200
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
	Mapping Hold start: GPIO 7 found in following long-press mapping of 300 ms: 
	Mapping Hold reached: 300 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 48
	Mapping Hold reached: 500 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 48 1
SYN
KEY 30 1
SYN
KEY 30 0
SYN
KEY 48 0
SYN
== exit ==
0
