# A reload while a double tap's window is open drops the window: nothing
# fires, then or later; a single held at the reload lets go of its key, and
# the release after the reload fires nothing.
== config ==
# Line 8: pressed once ENTER, pressed twice ESC.
8
8,KEYBOARD,KEY_ENTER,once,select
8,KEYBOARD*2,KEY_ESC,twice,back
== script ==
press 8
advance 100
release 8
advance 100
sighup
advance 1000
press 8
advance 300
sighup
release 8
advance 1000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
SIGHUP received, reloading the configuration..
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	Mapping Single held: no second press within 300 ms in following mapping: 
Apply mapping activation fct: Key event: 28
SIGHUP received, reloading the configuration..
	Mapping Desactivation for reload: following activated mapping: 
Apply mapping desactivation fct: Key event: 28
	--> Interrupt GPIO: 8, idx_pin: 0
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
