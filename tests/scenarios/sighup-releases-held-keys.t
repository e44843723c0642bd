# SIGHUP while keys are held: the daemon reads its configuration again (here
# the same file), releasing every active mapping first, combination first as
# the list is sorted; the buttons held across it fire nothing on release, and
# a press after it works on the new list. SIGHUP no longer ends the daemon.
== config ==
# Buttons on expander lines 6 and 7: a combination and each line alone.
6,7
6+7,KEYBOARD,KEY_X,combo,both
6,KEYBOARD,KEY_A,a,left
7,KEYBOARD,KEY_B,b,right
== script ==
press 6
press 7
sighup
release 7
release 6
press 6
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
SIGHUP received, reloading the configuration..
	Mapping Desactivation for reload: following activated mapping: 
Apply mapping desactivation fct: Key event: 45
	Mapping Desactivation for reload: following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	--> Interrupt GPIO: 6, idx_pin: 0
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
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
KEY 30 1
SYN
KEY 30 0
SYN
== exit ==
0
