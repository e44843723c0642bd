# A second press within the double-tap window (300 ms of the first release,
# here 299) fires the double tap: its key goes down at the second press and
# up at its release; the single press never fires.
== config ==
# Line 8: pressed once ENTER, pressed twice ESC.
8
8,KEYBOARD,KEY_ENTER,once,select
8,KEYBOARD*2,KEY_ESC,twice,back
== script ==
press 8
advance 100
release 8
advance 299
press 8
advance 100
release 8
advance 1000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap: GPIO 8 pressed again in following mapping: 
Apply mapping activation fct: Key event: 1
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 1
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
