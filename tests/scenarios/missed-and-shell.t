# A change whose interrupt was lost is found by the timeout's sanity check; an
# interrupt with no lasting change; a shell-command mapping.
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
press-missed 6
advance 2000
release 6
glitch 7
press 3
release 3
== output ==
	Initiating interrupt for GPIO_PIN_I2C_EXPANDER_INTERRUPT
Initializing Interrupt on GPIO pin: 35
fd is: 4
	Timeout, forcing sanity check
	--> No Interrupt (missed) but value has changed on GPIO: 6, idx_pin: 0
	Mapping Activation: GPIO 6 found in following deactivated mapping: 
Apply mapping activation fct: Key event: 30
	--> Interrupt GPIO: 6, idx_pin: 0
	Mapping Desactivation: GPIO 6 found in following activated mapping: 
Apply mapping desactivation fct: Key event: 30
	--> Interrupt GPIO: 7, idx_pin: 1
	--> Interrupt GPIO: 3, idx_pin: 2
	Mapping Activation: GPIO 3 found in following deactivated mapping: 
Apply mapping activation fct: shell command "echo shell mapping ran"
shell mapping ran
	--> Interrupt GPIO: 3, idx_pin: 2
	Mapping Desactivation: GPIO 3 found in following activated mapping: 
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
