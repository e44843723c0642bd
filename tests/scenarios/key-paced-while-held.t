# A key with a paced repeat (KEYBOARD~300/110): down at the press without
# the keyboard's own repeat, repeated (value 2) 300 ms later and every
# 110 ms after while held, up at the release; one tick before a pace's
# time nothing more is sent.
== config ==
# Line 6 is a volume key repeated at its own pace.
6
6,KEYBOARD~300/110,KEY_VOLUMEUP,volume,up
== script ==
press 6
advance 299
advance 1
advance 219
advance 1
release 6
advance 1000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 115
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping repeat fct: Key event: 115
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping repeat fct: Key event: 115
	Mapping Repeat: every 110 ms in following mapping: 
Apply mapping repeat fct: Key event: 115
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 115
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
REP 0 0
KEY 115 1
SYN
REP 0 250
SYN
KEY 115 2
SYN
KEY 115 2
SYN
KEY 115 2
SYN
KEY 115 0
SYN
== exit ==
0
