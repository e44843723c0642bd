# A command's double tap runs once, at the second press, however long that
# press is held; its release runs nothing, and the single never fires.
== config ==
# Line 8: pressed once ENTER, pressed twice a command.
8
8,KEYBOARD,KEY_ENTER,once,select
8,SHELL_COMMAND*2,true,twice,run
== script ==
press 8
advance 50
release 8
advance 100
press 8
advance 1000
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
Apply mapping activation fct: shell command "true"
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
