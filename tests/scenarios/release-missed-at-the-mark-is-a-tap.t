# A release whose interrupt was missed, found by the pass at the long
# press's mark: the button was up before the mark, so it is a tap.
== config ==
# Lines 6, 7, 8; line 6: held 500 ms it sends ESC; tapped, ENTER.
6,7,8
6,KEYBOARD@500,KEY_ESC,hold,menu
6,KEYBOARD,KEY_ENTER,tap,enter
== script ==
press 6
release-missed 6
advance 500
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	--> No Interrupt (missed) but value has changed on GPIO: 6, idx_pin: 0
	Mapping Tap: GPIO 6 released before 500 ms in following mapping: 
Apply mapping activation fct: Key event: 28
Apply mapping desactivation fct: Key event: 28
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
== exit ==
0
