# A press over before the pass read it: the interrupt bit alone resolves to
# nothing.
== config ==
6,7
6+7,KEYBOARD,KEY_X,combo,both
6,KEYBOARD,KEY_A,single,six
7,KEYBOARD,KEY_B,single,seven
== script ==
glitch 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
