# A pin named twice counts twice: 6+6 is tried before the mapping of 6 alone
# and takes its presses, as --check says ("never fires: line 3 (6+6) is
# tried first", "pin 6 is named twice").
== config ==
6,7
6,KEYBOARD,KEY_A,single,a
6+6,KEYBOARD,KEY_B,twice,b
== script ==
press 6
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 48
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 48
Ctrl-C pressed, cleaning up and exiting..
select: Interrupted system call
	DeInitiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
DeInitializing Interrupt on GPIO pin fd: 4
== events ==
KEY 48 1
SYN
KEY 48 0
SYN
== exit ==
0
