# A second press one tick after the window: the single fired at the window's
# end as a tap, and the second press opens a window of its own, which ends in
# a single tap as well: no double tap.
== config ==
# Line 8: pressed once ENTER, pressed twice ESC.
8
8,KEYBOARD,KEY_ENTER,once,select
8,KEYBOARD*2,KEY_ESC,twice,back
== script ==
press 8
advance 100
release 8
advance 301
press 8
advance 50
release 8
advance 400
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Single tap: no second press within 300 ms in following mapping: 
Apply mapping activation fct: Key event: 28
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 28
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Single tap: no second press within 300 ms in following mapping: 
Apply mapping activation fct: Key event: 28
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 28
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 28 1
SYN
KEY 28 0
SYN
KEY 28 1
SYN
KEY 28 0
SYN
== exit ==
0
