# Of two mappings of button 6 only the first fires, and it stays down when 7
# then fires the combination, as --check says ("holding 6 (line 3, KEY_A),
# then pressing 7 fires this with KEY_A still down"; line 4 "never fires").
== config ==
6,7
6+7,KEYBOARD,KEY_X,combo,both
6,KEYBOARD,KEY_A,single,a
6,KEYBOARD,KEY_B,single,b
== script ==
press 6
press 7
release 7
release 6
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Activation: GPIO 7 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 45
	--> Interrupt GPIO: 7, idx_pin: 1
	Mapping Desactivation: GPIO 7 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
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
