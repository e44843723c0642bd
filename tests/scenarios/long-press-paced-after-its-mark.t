# A long press with a paced repeat (SHELL_COMMAND@500~300/110): it runs at
# its mark, then 300 ms after the mark and every 110 ms, until the release.
== config ==
# Line 6 held half a second starts a command repeated while it is held.
6
6,SHELL_COMMAND@500~300/110,echo run,cmd,brightness
== script ==
press 6
advance 1000
release 6
advance 1000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	Mapping Hold reached: 500 ms held in following long-press mapping: 
Apply mapping activation fct: shell command "echo run"
run
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping activation fct: shell command "echo run"
run
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping activation fct: shell command "echo run"
run
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
== exit ==
0
