# A combination pressed in one read and released before its mark: its tap
# fires, down and up at the release.
== config ==
# Lines 6 and 7 held together for a second send X; tapped together, C.
6,7
6+7,KEYBOARD@1000,KEY_X,x,y
6+7,KEYBOARD,KEY_C,x,y
== script ==
press 6 7
advance 200
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Hold start: GPIO 6 found in following long-press mapping of 1000 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Tap: GPIO 6 released before 1000 ms in following mapping: 
Apply mapping activation fct: Key event: 46
Apply mapping desactivation fct: Key event: 46
	--> Interrupt GPIO: 7, idx_pin: 1
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 46 1
SYN
KEY 46 0
SYN
== exit ==
0
