# A long press longer than the 2-second pass: released one millisecond
# early it fires nothing; held to its mark, across a pass, it fires once.
== config ==
# Line 6: held 3 seconds it sends ESC.
6
6,KEYBOARD@3000,KEY_ESC,hold,menu
== script ==
press 6
advance 2999
release 6
press 6
advance 3000
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 3000 ms: 
	Timeout, forcing sanity check
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold dropped: GPIO 6 released before 3000 ms in following long-press mapping: 
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 3000 ms: 
	Timeout, forcing sanity check
	Mapping Hold reached: 3000 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 1
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 1
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 1 1
SYN
KEY 1 0
SYN
== exit ==
0
