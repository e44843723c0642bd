# Tiers of long presses on one button, as a power button has them: released
# before the first mark, the tap; between the two marks, the shorter tier
# fires at the release, as a tap (its key down for the tap's width); held to
# the longest mark, it fires there and its key stays down until the release.
== config ==
# Line 8: tapped ENTER, held half a second SLEEP, held two seconds POWER.
8
8,KEYBOARD,KEY_ENTER,tap,select
8,KEYBOARD@500,KEY_SLEEP,hold,suspend
8,KEYBOARD@2000,KEY_POWER,hold,power off
== script ==
press 8
advance 499
release 8
advance 50
press 8
advance 500
release 8
advance 50
press 8
advance 1999
release 8
advance 50
press 8
advance 2000
release 8
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Hold start: GPIO 8 found in following long-press mapping of 500 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Tap: GPIO 8 released before 500 ms in following mapping: 
Apply mapping activation fct: Key event: 28
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 28
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Hold start: GPIO 8 found in following long-press mapping of 500 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Tier: GPIO 8 released after 500 ms in following long-press mapping: 
Apply mapping activation fct: Key event: 142
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 142
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Hold start: GPIO 8 found in following long-press mapping of 500 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Tier: GPIO 8 released after 500 ms in following long-press mapping: 
Apply mapping activation fct: Key event: 142
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 142
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Hold start: GPIO 8 found in following long-press mapping of 500 ms: 
	Timeout, forcing sanity check
	Mapping Hold reached: 2000 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 116
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 116
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 28 1
SYN
KEY 28 0
SYN
KEY 142 1
SYN
KEY 142 0
SYN
KEY 142 1
SYN
KEY 142 0
SYN
KEY 116 1
SYN
KEY 116 0
SYN
== exit ==
0
