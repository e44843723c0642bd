# A mapping whose pin field names no pin never matches.
== config ==
6,7
+,KEYBOARD,KEY_C,x,y
== script ==
press 6
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 6, idx_pin: 0
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
