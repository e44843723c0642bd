# A button of a set with a double tap held into a combination: the
# combination is what the buttons were pressed for, so the window closes
# with nothing fired, as a combination drops a pending long press; released
# before the other button comes, the single fires first.
== config ==
# Line 6: pressed once ENTER, pressed twice ESC; 6 and 7 together X.
6,7
6,KEYBOARD,KEY_ENTER,once,select
6,KEYBOARD*2,KEY_ESC,twice,back
6+7,KEYBOARD,KEY_X,both,x
7,KEYBOARD,KEY_A,a,a
== script ==
press 6
advance 100
press 7
advance 100
release 7
release 6
advance 1000
press 6
advance 50
release 6
advance 50
press 7
advance 100
release 7
advance 1000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Double tap wait: GPIO 6 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Double tap dropped because real one already found: GPIO 7, following double-tap mapping: 
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Double tap wait: GPIO 6 found in following double-tap mapping of 300 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Single tap: GPIO 7 pressed within the double-tap time of following mapping: 
Apply mapping activation fct: Key event: 28
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	Mapping Tap end: 50 ms down in following mapping: 
Apply mapping desactivation fct: Key event: 28
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 45 1
SYN
KEY 45 0
SYN
KEY 28 1
SYN
KEY 30 1
SYN
KEY 28 0
SYN
KEY 30 0
SYN
== exit ==
0
