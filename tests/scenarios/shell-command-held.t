# A command held for 3 seconds, past a 2-second pass: it runs once, at
# the mark, and the release runs nothing.
== config ==
# Line 6 held for 3 seconds runs a command, once.
6
6,SHELL_COMMAND@3000,echo held for three seconds,cmd,power
== script ==
press 6
advance 2999
advance 1
advance 4000
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 3000 ms: 
	Timeout, forcing sanity check
	Mapping Hold reached: 3000 ms held in following long-press mapping: 
Apply mapping activation fct: shell command "echo held for three seconds"
held for three seconds
	Timeout, forcing sanity check
	Timeout, forcing sanity check
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
