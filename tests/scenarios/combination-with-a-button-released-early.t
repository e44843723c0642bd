# A combination held, one of its buttons released one millisecond before
# the mark: nothing fires, at the mark or later, while the other stays
# down.
== config ==
# Lines 6 and 7 held together for a second send X.
6,7
6+7,KEYBOARD@1000,KEY_X,x,y
== script ==
press 6
press 7
advance 999
release 7
advance 1
advance 3000
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Hold start: GPIO 7 found in following long-press mapping of 1000 ms: 
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Hold dropped: GPIO 7 released before 1000 ms in following long-press mapping: 
	Timeout, forcing sanity check
	--> Interrupt GPIO: 6, idx_pin: 0
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
