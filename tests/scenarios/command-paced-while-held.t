# A command with a paced repeat (~300/110) held 1000 ms: it runs at the
# press, then 300 ms later and every 110 ms after, at 410, 520, 630, 740,
# 850 and 960 ms: 8 runs, one at a time, and none after the release.
== config ==
# Line 6 held runs the command again and again.
6
6,SHELL_COMMAND~300/110,echo run,cmd,volume up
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
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: shell command "echo run"
run
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping activation fct: shell command "echo run"
run
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping activation fct: shell command "echo run"
run
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping activation fct: shell command "echo run"
run
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping activation fct: shell command "echo run"
run
	Mapping Repeat: every 110 ms in following mapping: 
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
