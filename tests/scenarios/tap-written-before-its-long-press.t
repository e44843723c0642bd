# The tap written above its long press in the file works as one written
# below it: a quick press taps, a press held to the mark fires the long
# press.
== config ==
# Line 6: tapped, ENTER; held 500 ms, ESC.
6
6,KEYBOARD,KEY_ENTER,tap,enter
6,KEYBOARD@500,KEY_ESC,hold,menu
== script ==
press 6
release 6
press 6
advance 500
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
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
KEY 28 1
SYN
KEY 28 0
SYN
KEY 1 1
SYN
KEY 1 0
SYN
== exit ==
0
