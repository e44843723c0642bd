# A key written KEYBOARD~0 (a power key) never repeats, however long it is
# held: its frame goes with the keyboard's repeat delay written as 0, and
# the delay back to the input core's 250 ms after it. GAMEPAD~0 and any
# other '~' are no kind: those lines are dropped.
== config ==
# Line 6 is the power key; line 7's pad line is dropped.
6,7
6,KEYBOARD~0,KEY_POWER,power,off
7,GAMEPAD~0,BTN_MODE,pad,mode
7,KEYBOARD~5,KEY_A,x,y
== script ==
press 6
advance 1000
release 6
press 7
release 7
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 116
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 116
	--> Interrupt GPIO: 7, idx_pin: 1
	--> Interrupt GPIO: 7, idx_pin: 1
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
REP 0 0
KEY 116 1
SYN
REP 0 250
SYN
KEY 116 0
SYN
== exit ==
0
