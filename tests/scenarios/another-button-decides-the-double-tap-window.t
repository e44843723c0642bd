# Another button pressed within the window decides it: the single fires at
# once, before that button's own key, so the order of the presses is kept;
# held, the single stays down until its release.
== config ==
# Line 8: pressed once ENTER, pressed twice ESC; line 9: A.
8,9
8,KEYBOARD,KEY_ENTER,once,select
8,KEYBOARD*2,KEY_ESC,twice,back
9,KEYBOARD,KEY_A,a,a
== script ==
press 8
advance 100
release 8
advance 100
press 9
advance 100
release 9
advance 100
press 8
advance 100
press 9
advance 100
release 9
release 8
advance 1000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 8, idx_pin: 0
	--> Interrupt GPIO: 9, idx_pin: 1
	Mapping Single tap: GPIO 9 pressed within the double-tap time of following mapping: 
Apply mapping activation fct: Key event: 28
	Mapping Activation: GPIO 9 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 28
	--> Interrupt GPIO: 9, idx_pin: 1
	Mapping Desactivation: GPIO 9 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Double tap wait: GPIO 8 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 9, idx_pin: 1
	Mapping Single held: GPIO 9 pressed within the double-tap time of following mapping: 
Apply mapping activation fct: Key event: 28
	Mapping Activation: GPIO 9 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 9, idx_pin: 1
	Mapping Desactivation: GPIO 9 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 8, idx_pin: 0
	Mapping Desactivation: GPIO 8 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 28
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 28 1
SYN
KEY 30 1
SYN
KEY 28 0
SYN
KEY 30 0
SYN
KEY 28 1
SYN
KEY 30 1
SYN
KEY 30 0
SYN
KEY 28 0
SYN
== exit ==
0
