# SIGTERM, a service manager's stop, is the orderly one as SIGINT is: a
# key held and a long press whose mark has not come when it lands. The
# hold never fires; the input core releases the key as the keyboard goes.
== config ==
6,7
6,KEYBOARD,KEY_A,a,left
7,KEYBOARD@500,KEY_ESC,hold,menu
== script ==
press 6
press 7
advance 100
sigterm
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Hold start: GPIO 7 found in following long-press mapping of 500 ms: 
SIGTERM received, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 30 0 core
SYN
== exit ==
0
