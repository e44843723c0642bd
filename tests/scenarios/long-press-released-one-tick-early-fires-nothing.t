# A long press with no tap beside it, released one millisecond before its
# mark: nothing fires, then or later.
== config ==
# Line 6: held 500 ms it sends ESC.
6
6,KEYBOARD@500,KEY_ESC,hold,menu
== script ==
press 6
advance 499
release 6
advance 5000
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
	Mapping Hold dropped: GPIO 6 released before 500 ms in following long-press mapping: 
	Timeout, forcing sanity check
	Timeout, forcing sanity check
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
