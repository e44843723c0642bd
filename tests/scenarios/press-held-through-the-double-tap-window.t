# A press of a set with a double tap held through the window (300 ms): its
# plain mapping fires as held there, its key down until the release.
== config ==
# Line 8: pressed once ENTER, pressed twice ESC.
8
8,KEYBOARD,KEY_ENTER,once,select
8,KEYBOARD*2,KEY_ESC,twice,back
== script ==
press 8
advance 299
advance 1
advance 500
release 8
advance 1000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	Mapping Single held: no second press within 300 ms in following mapping: 
Apply mapping activation fct: Key event: 28
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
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
== exit ==
0
