# A glitch on a held button (up and down again between two reads) neither
# starts its long press again nor fires it a second time.
== config ==
# Lines 6, 7, 8; line 6: held 500 ms it sends ESC; tapped, ENTER.
6,7,8
6,KEYBOARD@500,KEY_ESC,hold,menu
6,KEYBOARD,KEY_ENTER,tap,enter
== script ==
press 6
advance 300
glitch 6
advance 200
glitch 6
advance 3000
release 6
# Every button up and a timeout pass: nothing is left down.
release 6 7 8
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold start: GPIO 6 found in following long-press mapping of 500 ms: 
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Hold reached: 500 ms held in following long-press mapping: 
Apply mapping activation fct: Key event: 1
	--> Interrupt GPIO: 6, idx_pin: 0
	Timeout, forcing sanity check
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 1
	Timeout, forcing sanity check
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 1 1
SYN
KEY 1 0
SYN
== exit ==
0
