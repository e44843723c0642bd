# SIGINT while a double tap's window is open: nothing fires and no key is
# down; the daemon exits as at any SIGINT.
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
sigint
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
