# A combination held for its time, beside a shorter mapping whose key stays
# down; then the combination released one millisecond early, which fires
# nothing.
== config ==
# Lines 6 and 7 held together for a second send X; line 6 alone sends A at once.
6,7
6,KEYBOARD,KEY_A,single,six
6+7,KEYBOARD@1000,KEY_X,combo,both held
== script ==
press 6
press 7
advance 1000
release 7
release 6
press 6 7
advance 999
release 6
release 7
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Hold start: GPIO 7 found in following long-press mapping of 1000 ms: 
	Mapping Hold reached: 1000 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 45
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Hold start: GPIO 6 found in following long-press mapping of 1000 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold dropped: GPIO 6 released before 1000 ms in following long-press mapping: 
	--> Interrupt GPIO: 7, idx_pin: 1
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 45 1
SYN
KEY 45 0
SYN
KEY 30 0
SYN
== exit ==
0
