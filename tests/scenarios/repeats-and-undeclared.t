# An interrupt reported again for a held button; a press over before the
# expander is read; buttons on port 1 whose keys the device does and does not
# declare; a release whose interrupt was lost.
== config ==
# Buttons on expander lines 6, 7 and 3 of port 0 and 9 and 10 of port 1.
6,7,3,9,10
6+7,KEYBOARD,KEY_X,combo,both
6,KEYBOARD,KEY_A,a,left
7,KEYBOARD,KEY_B,b,right
3,SHELL_COMMAND,echo shell mapping ran,cmd,shell
9,KEYBOARD,BTN_RIGHT,r,not declared by the device
10,KEYBOARD,BTN_LEFT,l,declared by the device
== script ==
press 6
glitch 6
release 6
press-missed 7
release 7
press 9
release 9
press 10
release 10
press 6
release-missed 6
advance 2000
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
WARNING in find_and_call_mapping_function - Activating already activated mapping left

	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	--> Interrupt GPIO: 9, idx_pin: 3
	Mapping Activation: GPIO 9 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 273
	--> Interrupt GPIO: 9, idx_pin: 3
	Mapping Desactivation: GPIO 9 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 273
	--> Interrupt GPIO: 10, idx_pin: 4
	Mapping Activation: GPIO 10 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 272
	--> Interrupt GPIO: 10, idx_pin: 4
	Mapping Desactivation: GPIO 10 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 272
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	Timeout, forcing sanity check
	--> No Interrupt (missed) but value has changed on GPIO: 6, idx_pin: 0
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
KEY 272 1
SYN
KEY 272 0
SYN
KEY 30 1
SYN
KEY 30 0
SYN
== exit ==
0
