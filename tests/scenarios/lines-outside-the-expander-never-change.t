# Entries for lines the expander does not have (16, -1) never see a change;
# line 6, at index 2, does.
== config ==
16,-1,6
16,KEYBOARD,KEY_C,x,y
-1,KEYBOARD,KEY_D,x,y
6,KEYBOARD,KEY_A,x,y
== script ==
press 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15
advance 2000
release 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 2
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	Timeout, forcing sanity check
	--> Interrupt GPIO: 6, idx_pin: 2
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 30 1
SYN
KEY 30 0
SYN
== exit ==
0
